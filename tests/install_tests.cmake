# ---- the installed suite ----
# cmake --install into a staging prefix, the example of examples/ built
# against it through the CMake package and through pkg-config and run under
# the stand-in, and the Debian packages CPack makes; each case installs
# the build on its own, so the cases run side by side.
string(REPLACE ";" " " install_emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
set(install_test_env "${SUITE_TEST_ENV}"
  "SUITE_EMULATOR=${install_emulator}"
  "SUITE_BIN=${CMAKE_BINARY_DIR}/programs"
  "SUITE_STAND_IN=$<TARGET_FILE:perf_stand_in>"
  "SUITE_OBJDUMP=${CMAKE_OBJDUMP}"
  "INSTALL_SOURCE=${PROJECT_SOURCE_DIR}"
  "INSTALL_MULTIARCH=${CMAKE_LIBRARY_ARCHITECTURE}"
  "INSTALL_CC=${CMAKE_C_COMPILER}"
  "INSTALL_CXX=${CMAKE_CXX_COMPILER}"
  "INSTALL_TOOLCHAIN=${CMAKE_TOOLCHAIN_FILE}"
  "CMAKE=${CMAKE_COMMAND}"
  "CPACK=${CMAKE_CPACK_COMMAND}")
set(install_cases install example packages)
# The installed runner starts programs, which qemu's user mode cannot
# follow: a native build only.
if(NOT CMAKE_CROSSCOMPILING)
  list(APPEND install_cases runner)
endif()
foreach(case ${install_cases})
  add_test(NAME install_${case}_test COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install_test.sh ${case})
  set_tests_properties(install_${case}_test PROPERTIES
    LABELS "e2e;install"
    SKIP_RETURN_CODE 77
    COST 30
    ENVIRONMENT "${install_test_env}")
endforeach()

# The example on the emulated board: its real instruction counts against
# the prediction from its disassembly. A machine that cannot prepare the
# board skips it.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(arm|ARM)")
  add_test(NAME install_board_test COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install_board_test.sh)
  set_tests_properties(install_board_test PROPERTIES
    LABELS "board;install"
    SKIP_RETURN_CODE 77
    TIMEOUT 1800
    COST 100
    ENVIRONMENT "${install_test_env};BOARD=${PROJECT_SOURCE_DIR}/scripts/board.sh")
endif()
