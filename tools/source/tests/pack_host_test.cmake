# qz-pack-host, the build's packer of the embedded project, as the build runs
# it: a sound source is written whole; one whose op program the engine would
# refuse at start-up fails the build with the engine's message, and writes
# nothing, since the Windows show links without those checks.
#   cmake -DPACKER=qz-pack-host -DWORK=DIR -P pack_host_test.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(pack name expect_code)
  execute_process(COMMAND ${PACKER} ${name}.qzp ${name}.blob ${name}.cpp ${name}.d
                  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE code ERROR_VARIABLE err)
  if(NOT code EQUAL expect_code)
    message(FATAL_ERROR "${name}: exit ${code}, expected ${expect_code}\n${err}")
  endif()
  set(last_err "${err}" PARENT_SCOPE)
endfunction()

file(WRITE ${WORK}/good.qzp "enter\n  call Main\nleave\nlabel Main\nenter\n  set_float x = TIME * 2.0\nleave\n")
pack(good 0)
foreach(out good.blob good.cpp good.d)
  if(NOT EXISTS ${WORK}/${out})
    message(FATAL_ERROR "a sound source did not give ${out}")
  endif()
endforeach()

# Each label calls the next twice: 2^24 calls in one run, past the work
# bound of 2^22 op steps, in a program whose structure is sound.
set(source "enter\n  call L0\nleave\n")
foreach(k RANGE 0 23)
  math(EXPR next "${k} + 1")
  string(APPEND source "label L${k}\nenter\n  call L${next}\n  call L${next}\nleave\n")
endforeach()
string(APPEND source "label L24\nenter\nleave\n")
file(WRITE ${WORK}/fan.qzp "${source}")
pack(fan 1)
if(NOT last_err MATCHES "^fan.qzp: op [0-9]+: Call of label [0-9]+ takes one run of a program past the limit of 4194304 op steps\n$")
  message(FATAL_ERROR "unexpected message: ${last_err}")
endif()
foreach(out fan.blob fan.cpp fan.d)
  if(EXISTS ${WORK}/${out})
    message(FATAL_ERROR "a refused source gave ${out}")
  endif()
endforeach()
