# ---- the runner's sweep plots and compare command ----
# The plots run gnuplot, a program of the machine that builds: native
# builds only. The compare tests run in both builds and skip, saying so,
# the one that plots where the build is crossed.
if(NOT CMAKE_CROSSCOMPILING)
  suite_gtest(sweep_plot_test sweep_plot_test.cpp LIBS runner_plot_compare)
endif()
suite_gtest(results_compare_test results_compare_test.cpp LIBS runner_plot_compare)
if(NOT CMAKE_CROSSCOMPILING)
  target_compile_definitions(results_compare_test PRIVATE SUITE_RUNS_GNUPLOT=1)
endif()
