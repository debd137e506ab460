# quenzel-tool pack, unpack and extract as a person runs them:
#   cmake -DTOOL=quenzel-tool -DWORK=DIR -DEMBEDDED=ON|OFF -P pack_command_test.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(run expect_code)
  execute_process(COMMAND ${TOOL} ${ARGN} WORKING_DIRECTORY ${WORK}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL expect_code)
    message(FATAL_ERROR "${ARGN}: exit ${code}, expected ${expect_code}\n${out}${err}")
  endif()
  set(last_err "${err}" PARENT_SCOPE)
endfunction()

function(same a b)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/${a} ${WORK}/${b} RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "${a} and ${b} differ")
  endif()
endfunction()

# A source error names file and line, and nothing is written.
file(WRITE ${WORK}/bad.qzp "quad\nbogus 1\n")
run(1 pack bad.qzp -o bad.blob)
if(NOT last_err STREQUAL "bad.qzp:2: unknown statement or op 'bogus'\n")
  message(FATAL_ERROR "unexpected message: ${last_err}")
endif()
if(EXISTS ${WORK}/bad.blob)
  message(FATAL_ERROR "a failed pack wrote its output")
endif()

# A refused op program names the source line and the label.
file(WRITE ${WORK}/typo.qzp "enter\n  call Scnee\nleave\nlabel Scene\nenter\nleave\n")
run(1 pack typo.qzp -o typo.blob)
if(NOT last_err STREQUAL "typo.qzp:2: call of 'Scnee', which no label defines\n")
  message(FATAL_ERROR "unexpected message: ${last_err}")
endif()

# What would stop the show stops the pack at its line, with one line.
file(WRITE ${WORK}/zero.qzp "enter\n  set_int n = 7\n  set_int m = n / (3 - 3)\nleave\n")
run(1 pack zero.qzp -o zero.blob)
if(NOT last_err STREQUAL "zero.qzp:3: 'n / (3 - 3)' divides an integer by 0: the show would stop\n")
  message(FATAL_ERROR "unexpected message: ${last_err}")
endif()
if(EXISTS ${WORK}/zero.blob)
  message(FATAL_ERROR "a failed pack wrote its output")
endif()

# The help lists every kind of warning that quiet takes.
run(0 help pack)
execute_process(COMMAND ${TOOL} help pack OUTPUT_VARIABLE help)
foreach(kind unset-track mixed-kinds own-target)
  string(FIND "${help}" "  ${kind} " at)
  if(at LESS 0)
    message(FATAL_ERROR "help pack does not list ${kind}:\n${help}")
  endif()
endforeach()

# A warning goes to standard error and the blob is still written; --werror
# makes it fatal and writes nothing.
file(WRITE ${WORK}/warn.qzp "enter\n  set_float x = time\nleave\n")
set(warning "warn.qzp:2: warning: variable 'time' is read, but no set_float or set_int writes it")
run(0 pack warn.qzp -o warn.blob)
string(FIND "${last_err}" "${warning}" at)
if(NOT at EQUAL 0 OR NOT EXISTS ${WORK}/warn.blob)
  message(FATAL_ERROR "no warning, or no blob: ${last_err}")
endif()
run(1 pack warn.qzp -o strict.blob --werror)
string(FIND "${last_err}" "${warning}" at)
string(FIND "${last_err}" "warn.qzp: 1 warning, which --werror makes errors\n" fatal_at)
if(NOT at EQUAL 0 OR fatal_at LESS 0 OR EXISTS ${WORK}/strict.blob)
  message(FATAL_ERROR "--werror: ${last_err}")
endif()

# Usage errors.
run(2 pack bad.qzp)
run(2 unpack bad.blob)
run(2 pack bad.qzp -o)

# A packed source unpacks and packs back to the same bytes.
file(WRITE ${WORK}/good.qzp "enter\n  call Main\nleave\nlabel Main\nenter\n  set_float x = TIME * 2.0\nleave\n")
run(0 pack good.qzp -o good.blob)
run(0 unpack good.blob -o good)
run(0 pack good/project.qzp -o good-again.blob)
same(good.blob good-again.blob)

# The embedded project: extract writes it, unpack without a blob reads it.
if(EMBEDDED)
  run(0 extract -o embedded.blob)
  run(0 unpack -o embedded)
  run(0 pack embedded/project.qzp -o embedded-again.blob)
  same(embedded.blob embedded-again.blob)
  run(0 extract)
  same(embedded.blob quenzel.blob)
endif()
