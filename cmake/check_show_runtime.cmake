# Fails when the Windows show's link took in a part of the runtime that the
# show is built without (see windows_show.cmake): the C++ runtime's library
# (strings, exceptions, containers' trees and hash tables, guarded statics),
# the unwinder, the POSIX thread layer or MinGW's printf. MAP is the linker's
# map; a member taken from an archive appears in it as "ARCHIVE.a(MEMBER)".
file(STRINGS ${MAP} members REGEX "(libstdc\\+\\+|libsupc\\+\\+|libgcc_eh|libpthread|libwinpthread)[^/ ]*\\.a\\(|mingw_pformat|mingw_v?[sf]?n?printf")
if(members)
  list(GET members 0 first)
  string(STRIP "${first}" first)
  message(FATAL_ERROR "quenzel.exe takes in a runtime part it is built without: ${first}")
endif()

# Nor the engine's checks of the op program, which the build ran on the
# embedded blob when it packed it (app/show_program_checks.cpp).
file(STRINGS ${MAP} members REGEX "(op_program_checks|program_check|program_work)\\.cpp\\.obj\\)")
if(members)
  list(GET members 0 first)
  string(STRIP "${first}" first)
  message(FATAL_ERROR "quenzel.exe takes in the op program's checks, which the build ran: ${first}")
endif()
