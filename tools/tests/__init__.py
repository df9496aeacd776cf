"""The tools' tests, beside their package: each test_NAME.py a test of its
own (tools.NAME in CTest), and the helpers they share (fixtures,
run_fixture, output_cases with its output_setups, fuzz), which the
package itself never holds."""
