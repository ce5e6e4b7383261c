# rupomo_hardening: Debian's build flags for what the package ships, as
# dpkg-buildflags gives them with every hardening feature on (fortified
# functions, stack protector, format checks, relro and bind-now), and the
# program built as PIE. Linked by the program and the libraries it is made
# of; the build type keeps choosing -O and -g, and the test programs, built
# without optimisation (which fortification needs), stay as they are. Empty
# where there is no dpkg-buildflags, for the sanitizer build and when
# cross-compiling.
option(RUPOMO_HARDENING "Debian's hardening flags for the shipped program (off: a baseline for benchmarks)" ON)
add_library(rupomo_hardening INTERFACE)
find_program(RUPOMO_DPKG_BUILDFLAGS dpkg-buildflags)
if(RUPOMO_HARDENING AND RUPOMO_DPKG_BUILDFLAGS AND NOT RUPOMO_SANITIZE AND NOT CMAKE_CROSSCOMPILING)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${RUPOMO_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(g.*|O.*|ffile-prefix-map=.*)$")
    set(deb_${kind} ${flags})
  endforeach()
  target_compile_options(rupomo_hardening INTERFACE ${deb_CPPFLAGS} ${deb_CXXFLAGS})
  target_link_options(rupomo_hardening INTERFACE ${deb_LDFLAGS})
  include(CheckPIESupported)
  check_pie_supported()
  set(RUPOMO_HARDENED ON)
  message(STATUS "Debian hardening: ${deb_CPPFLAGS} ${deb_CXXFLAGS} ${deb_LDFLAGS}, PIE")
endif()

# Links the hardening into a target of the shipped program and builds it
# position-independent.
function(rupomo_harden target)
  if(RUPOMO_HARDENED)
    target_link_libraries(${target} PRIVATE rupomo_hardening)
    set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE ON)
  endif()
endfunction()
