# quenzel.exe is the packed show: the linked image, quenzel-unpacked.exe
# (kept with its map file for debugging), packed behind the start-up stub of
# tools/exepack. The build prints both sizes. The host build's qz-exepack
# packs the packer's own test program.
set(QZ_EXEPACK_HOST "" CACHE FILEPATH "qz-exepack built for the build machine")
if(NOT QZ_EXEPACK_HOST AND QZ_PACK_HOST)
  # By default the one beside the host build's project packer.
  get_filename_component(qz_host_tools "${QZ_PACK_HOST}" DIRECTORY)
  get_filename_component(QZ_EXEPACK_HOST "${qz_host_tools}/../exepack/qz-exepack" ABSOLUTE)
endif()
if(NOT EXISTS "${QZ_EXEPACK_HOST}")
  message(FATAL_ERROR "the Windows build's packed test program is packed by qz-exepack of a host "
                      "build (ninja -C build qz-exepack), not found at '${QZ_EXEPACK_HOST}'")
endif()

if(NOT TARGET quenzel)
  return()
endif()
if(NOT CMAKE_BUILD_TYPE STREQUAL "MinSizeRel")
  message(STATUS "quenzel.exe: a ${CMAKE_BUILD_TYPE} build is larger than 65,536 bytes; "
                 "the size class needs -DCMAKE_BUILD_TYPE=MinSizeRel")
endif()
set_target_properties(quenzel PROPERTIES OUTPUT_NAME quenzel-unpacked)
set(QZ_PACKED_SHOW ${CMAKE_BINARY_DIR}/app/quenzel.exe)

# quenzel.exe is made as a maker's program is, by the host build's
# quenzel-tool export of the show's project: the linked show is the Windows
# engine (its blob in its last section), which export packs behind the stub
# with the project's blob in place. The engine and the stub go to engines/
# here and beside the host tool, where export finds them for every project.
set(QZ_TOOL_HOST "" CACHE FILEPATH "quenzel-tool built for the build machine")
if(NOT QZ_TOOL_HOST AND QZ_PACK_HOST)
  get_filename_component(qz_host_tools "${QZ_PACK_HOST}" DIRECTORY)
  get_filename_component(QZ_TOOL_HOST "${qz_host_tools}/../quenzel-tool" ABSOLUTE)
endif()
if(NOT EXISTS "${QZ_TOOL_HOST}")
  message(FATAL_ERROR "quenzel.exe: the Windows show is made by quenzel-tool export of a host "
                      "build (ninja -C build quenzel-tool), not found at '${QZ_TOOL_HOST}'")
endif()
get_filename_component(qz_host_engines "${QZ_TOOL_HOST}" DIRECTORY)
set(qz_host_engines ${qz_host_engines}/engines/windows)
set(qz_engines ${CMAKE_BINARY_DIR}/engines)
# The rule's output is a stamp: CMake takes the path app/quenzel.exe for the
# `quenzel` target's own file whatever its output name, and would drop a rule
# that names it.
set(QZ_PACKED_STAMP ${CMAKE_BINARY_DIR}/app/quenzel-packed.stamp)
add_custom_command(
  OUTPUT ${QZ_PACKED_STAMP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${qz_engines}/windows ${qz_host_engines}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:quenzel> ${qz_engines}/windows/quenzel-engine.exe
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:qz-exepack-stub> ${qz_engines}/windows/quenzel-stub.exe
  COMMAND ${QZ_TOOL_HOST} export ${CMAKE_SOURCE_DIR}/content/quenzel.qzp --platform windows
          --engines ${qz_engines} -o ${QZ_PACKED_SHOW}
  COMMAND ${CMAKE_COMMAND} -E copy ${qz_engines}/windows/quenzel-engine.exe
          ${qz_engines}/windows/quenzel-stub.exe ${qz_host_engines}
  COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:quenzel> -P ${CMAKE_SOURCE_DIR}/cmake/print_size.cmake
  COMMAND ${CMAKE_COMMAND} -DFILE=${QZ_PACKED_SHOW} -P ${CMAKE_SOURCE_DIR}/cmake/print_size.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${QZ_PACKED_STAMP}
  DEPENDS quenzel qz-exepack-stub ${QZ_TOOL_HOST}
  COMMENT "Exporting the show's project as quenzel.exe"
  VERBATIM)
add_custom_target(quenzel-packed ALL DEPENDS ${QZ_PACKED_STAMP})
