# quenzel.exe is the packed show: the linked image, quenzel-unpacked.exe
# (kept with its map file for debugging), packed behind the start-up stub of
# tools/exepack by the host build's qz-exepack. The build prints both sizes.
set(QZ_EXEPACK_HOST "" CACHE FILEPATH "qz-exepack built for the build machine")
if(NOT QZ_EXEPACK_HOST AND QZ_PACK_HOST)
  # By default the one beside the host build's project packer.
  get_filename_component(qz_host_tools "${QZ_PACK_HOST}" DIRECTORY)
  get_filename_component(QZ_EXEPACK_HOST "${qz_host_tools}/../exepack/qz-exepack" ABSOLUTE)
endif()
if(NOT EXISTS "${QZ_EXEPACK_HOST}")
  message(FATAL_ERROR "quenzel.exe: the Windows show is packed by qz-exepack of a host build "
                      "(ninja -C build qz-exepack), not found at '${QZ_EXEPACK_HOST}'")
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
# The rule's output is a stamp: CMake takes the path app/quenzel.exe for the
# `quenzel` target's own file whatever its output name, and would drop a rule
# that names it.
set(QZ_PACKED_STAMP ${CMAKE_BINARY_DIR}/app/quenzel-packed.stamp)
add_custom_command(
  OUTPUT ${QZ_PACKED_STAMP}
  COMMAND ${QZ_EXEPACK_HOST} $<TARGET_FILE:quenzel> $<TARGET_FILE:qz-exepack-stub> -o ${QZ_PACKED_SHOW}
  COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:quenzel> -P ${CMAKE_SOURCE_DIR}/cmake/print_size.cmake
  COMMAND ${CMAKE_COMMAND} -DFILE=${QZ_PACKED_SHOW} -P ${CMAKE_SOURCE_DIR}/cmake/print_size.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${QZ_PACKED_STAMP}
  DEPENDS quenzel qz-exepack-stub ${QZ_EXEPACK_HOST}
  COMMENT "Packing quenzel.exe"
  VERBATIM)
add_custom_target(quenzel-packed ALL DEPENDS ${QZ_PACKED_STAMP})
