# The runner's sweep plots and its compare command, as a library that the
# runner and the tests link.
add_library(runner_plot_compare STATIC sweep_plot.cpp results_compare.cpp)
target_include_directories(runner_plot_compare PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(runner_plot_compare PUBLIC nlohmann_json::nlohmann_json)
suite_optimisation(runner_plot_compare -O2)
