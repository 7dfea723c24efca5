# Fails when any of our C++ files differs from what clang-format makes of it.
file(GLOB_RECURSE sources
     ${SOURCE_DIR}/app/*.cpp ${SOURCE_DIR}/app/*.h
     ${SOURCE_DIR}/formats/*.cpp ${SOURCE_DIR}/formats/*.h
     ${SOURCE_DIR}/imaging/*.cpp ${SOURCE_DIR}/imaging/*.h
     ${SOURCE_DIR}/interface_cam/*.cpp ${SOURCE_DIR}/interface_cam/*.h
     ${SOURCE_DIR}/devices/*.cpp ${SOURCE_DIR}/devices/*.h
     ${SOURCE_DIR}/annotations/*.h
     ${SOURCE_DIR}/tests/*.cpp ${SOURCE_DIR}/tests/*.h
     ${SOURCE_DIR}/bench/*.cpp ${SOURCE_DIR}/bench/*.h
     ${SOURCE_DIR}/tools/*.cpp ${SOURCE_DIR}/tools/*.h)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${sources}
                RESULT_VARIABLE result ERROR_VARIABLE diff)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "clang-format would change these files:\n${diff}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files formatted")
