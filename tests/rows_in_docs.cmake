# Fails when the table of rows in DOC (between "<!-- rows: begin -->" and "<!-- ${TABLE}: end -->")
# is not what TOOL prints from the table in tests/rows.cpp; with -DTABLE=desktops, the table of
# desktops (between "<!-- desktops: begin -->" and "<!-- desktops: end -->") that
# `TOOL desktops` prints. Nothing is written: the docs change only by hand, with what the tool
# prints pasted in.
#   cmake -DTOOL=build/tests/rows_table -DDOC=docs/testing.md -P tests/rows_in_docs.cmake
#   cmake -DTOOL=build/tests/rows_table -DDOC=README.md -DTABLE=desktops -P tests/rows_in_docs.cmake
if(NOT TABLE)
  set(TABLE rows)
  set(argument "")
else()
  set(argument ${TABLE})
endif()
execute_process(COMMAND ${TOOL} ${argument} OUTPUT_VARIABLE printed ERROR_VARIABLE error
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR printed STREQUAL "")
  message(FATAL_ERROR "${TOOL} ${argument} printed no table (status ${status}): ${error}")
endif()
file(READ ${DOC} doc)
string(FIND "${doc}" "<!-- ${TABLE}: begin -->\n" begin)
string(FIND "${doc}" "<!-- ${TABLE}: end -->" end)
if(begin EQUAL -1 OR end EQUAL -1 OR end LESS begin)
  message(FATAL_ERROR "${DOC} has no \"<!-- ${TABLE}: begin -->\" line before a "
                      "\"<!-- ${TABLE}: end -->\"")
endif()
string(LENGTH "<!-- ${TABLE}: begin -->\n" marker)
math(EXPR begin "${begin} + ${marker}")
math(EXPR length "${end} - ${begin}")
string(SUBSTRING "${doc}" ${begin} ${length} shown)
if(NOT shown STREQUAL printed)
  message(FATAL_ERROR "The table of ${TABLE} in ${DOC} is not the one in tests/rows.cpp. "
                      "Put this between its markers (${TOOL} ${argument} prints it):\n${printed}")
endif()
message(STATUS "${DOC} shows the table of ${TABLE} as tests/rows.cpp declares it")
