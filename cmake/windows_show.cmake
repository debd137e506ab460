# quenzel.exe: a windowed program (no console window), built for size. The
# show's libraries need neither exceptions nor RTTI: every failure is a fatal
# stop. (The run-time functions are System V functions, and GCC cannot give
# them the Windows unwind data a landing pad would need.) The test programs
# that link the same libraries keep both. Nor do they need guarded statics:
# what they keep for the process's life are globals made before main, so no
# function-local static waits on the runtime's guard and its thread layer.
# And no parameter-reducing clones (-fno-ipa-sra): GCC makes them private to
# each object, so every object kept its own copy of the same members of the
# standard containers and strings, where the linker otherwise keeps one.
# Their functions and objects share one section of each kind per object file
# (-fno-function-sections -fno-data-sections): the assembler aligns every
# section to 16 bytes, and the padding between per-function sections cost
# more than the few functions of a used object that the show never calls;
# shared, zero-filled globals also land in .bss, which takes no file space.
# (Inline and template functions keep sections of their own, which the
# linker merges and drops as before.) MinSizeRel builds them with -Oz,
# GCC's size optimisation beyond -Os: the same floating-point semantics, so
# the same sound and pictures, in 223 bytes less of the packed stream.
set(QZ_SHOW_LIBRARIES qz_app qz_app_win32 qz_engine qz_program_check qz_jit qz_funcs qz_espresso qz_variables
                      qz_project qz_audio qz_audio_device qz_embedded qz_common qz_alloc)
foreach(target quenzel ${QZ_SHOW_LIBRARIES})
  if(TARGET ${target})
    target_compile_options(${target} PRIVATE
        $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-ipa-sra>
        -fno-function-sections -fno-data-sections $<$<CONFIG:MinSizeRel>:-Oz>)
  endif()
endforeach()
# The op program's checks ran on the embedded blob when the build packed it;
# the show's own definition of check_op_program keeps the engine's out of
# the link (app/show_program_checks.cpp).
target_sources(quenzel PRIVATE ${CMAKE_SOURCE_DIR}/app/terminate_quiet.cpp
                               ${CMAKE_SOURCE_DIR}/app/throw_stops_win32.cpp
                               ${CMAKE_SOURCE_DIR}/app/show_program_checks.cpp
                               ${CMAKE_SOURCE_DIR}/app/show_start_win32.c)
# The show's own entry point instead of MinGW's start-up code (see
# app/show_start_win32.c for what it keeps of it).
target_link_options(quenzel PRIVATE -nostartfiles -Wl,-e,quenzel_start -Wl,--disable-auto-import)
# The linker's map says what takes the space (scripts/size_report.py). No
# link time in the headers: the same sources give the same image, and so the
# same packed exe, byte for byte.
target_link_options(quenzel PRIVATE -mwindows -s -Wl,--no-insert-timestamp
                    -Wl,-Map,${CMAKE_BINARY_DIR}/app/quenzel-unpacked.map)

# The size, printed at the end of every build that relinks the program, after
# a check that the link kept out the runtime parts the show does without.
add_custom_command(TARGET quenzel POST_BUILD
                   COMMAND ${CMAKE_COMMAND} -DMAP=${CMAKE_BINARY_DIR}/app/quenzel-unpacked.map
                           -P ${CMAKE_SOURCE_DIR}/cmake/check_show_runtime.cmake
                   COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:quenzel>
                           -P ${CMAKE_SOURCE_DIR}/cmake/print_size.cmake
                   VERBATIM)
