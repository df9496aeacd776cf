"""The tools' tests, beside their package: each test_NAME.py a test of its
own (tools.NAME in CTest), and the helpers they share (fixtures,
output_cases, fuzz), which the package itself never holds."""
