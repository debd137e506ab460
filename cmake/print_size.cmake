# Prints the size of FILE in bytes and KiB.
file(SIZE ${FILE} bytes)
math(EXPR kib "(${bytes} + 512) / 1024")
get_filename_component(name ${FILE} NAME)
message(STATUS "${name}: ${bytes} bytes (${kib} KiB)")
