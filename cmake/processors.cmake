# The processor families the build treats differently, as patterns for
# CMAKE_SYSTEM_PROCESSOR, which Linux, Windows and macOS spell differently.
set(x86_processor "^(x86_64|AMD64|amd64|i[3-6]86)$")
set(x86_64_processor "^(x86_64|AMD64|amd64)$")
set(aarch64_processor "^(aarch64|arm64|ARM64)$")
