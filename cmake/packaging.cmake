# Debian packages of the suite, made by CPack from the two install
# components (cpack -G DEB in a build folder; the cross build makes armhf
# packages):
#   libcortex-a72-counting-dev  the libraries, their headers, the CMake
#                               package and the pkg-config files
#   cortex-a72-counting         the programs, the tools and the stand-in
# The libraries are static only, so there is no runtime library package:
# a shared pe_assist would resolve peStopCounting through the dynamic
# linker on its first call, inside the user's first counting window.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cortex-a72-counting)
set(CPACK_PACKAGE_VENDOR "Cortex-A72 counting suite")
set(CPACK_PACKAGE_CONTACT "Cortex-A72 counting suite maintainers"
  CACHE STRING "The Maintainer field of the Debian packages")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL development programs)
# Installed under /usr through DESTDIR, so that the install rules see the
# prefix the files will have on the machine: the pkg-config files name it.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libcortex-a72-counting-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# Static libraries: a program that links them links the C library.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libc6-dev | libc-dev")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "counting a Cortex-A72's hardware events: libraries and headers
The counter library pe_assist opens one perf_event group of six counters,
starts, stops and reads it, derives ratios and times runs in processor
seconds; pe_cortex_a72 opens groups of the Cortex-A72's own PMU events.
Both are static, with headers of C linkage, and come with the CMake
package CortexA72Counting and the pkg-config files pe_assist and
pe_cortex_a72.")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME cortex-a72-counting)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION devel)
# The runner draws its sweep plots with gnuplot; it runs without.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_RECOMMENDS "gnuplot-nox | gnuplot")
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "counting a Cortex-A72's hardware events: programs and tools
Seven programs that measure characteristic workloads (matrix products,
a random-branch scan, a pointer chase, a strided walk, a spin loop) with
groups of hardware counters through Linux perf_event; the pre-flight
check counter_check; the runner suite_runner, which keeps every run as
a results folder with CSV and JSON; and the stand-in for the kernel's
counters, for machines that have none.")

if(NOT CMAKE_CROSSCOMPILING)
  # The build machine's architecture, and dpkg-shlibdeps finds what the
  # programs' binaries need.
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS ON)
elseif(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "arm-linux-gnueabihf")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
  # dpkg-shlibdeps finds the libraries a binary needs through the packages
  # that hold them. Here the armhf ones are the cross toolchain's copies
  # (libc6-armhf-cross and its kin, under /usr/arm-linux-gnueabihf), whose
  # records name libc6:armhf and libgcc-s1-armhf-cross, packages a board
  # does not have; the board's own libc6:armhf is not installed here. So
  # the armhf dependencies are stated: the libraries the binaries need
  # (libc.so.6, libm.so.6, libgcc_s.so.1, libstdc++.so.6) at the versions
  # of their newest symbols (GLIBC_2.34, GCC_3.5, GLIBCXX_3.4.29 of GCC 11).
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.5), libstdc++6 (>= 11)")
else()
  message(WARNING "No Debian architecture or dependencies known for ${CMAKE_LIBRARY_ARCHITECTURE}: "
    "its packages would be wrong")
endif()

include(CPack)
