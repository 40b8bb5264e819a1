# Release builds are hardened as Debian hardens its own packages: the flags come from
# dpkg-buildflags with every hardening feature on (fortified functions, the stack
# protector, format checks, full RELRO with immediate binding; a newer dpkg also gives
# stack clash and control-flow protection, taken too), less what is not about
# hardening (-g, -O2, the file prefix map), so the build type keeps its own
# optimisation. Executables are position-independent. The sanitizer build stays as it
# is: the fortified functions and the sanitizers' interceptors do not mix.
if(SUITE_SANITIZE)
  return()
endif()

# What dpkg-buildflags gives on Debian 12, for a machine without it.
set(suite_hardening_cppflags -D_FORTIFY_SOURCE=2)
set(suite_hardening_cxxflags -fstack-protector-strong -Wformat -Werror=format-security)
set(suite_hardening_ldflags -Wl,-z,relro -Wl,-z,now)

find_program(SUITE_DPKG_BUILDFLAGS dpkg-buildflags)
if(SUITE_DPKG_BUILDFLAGS)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${SUITE_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
      break()
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags INCLUDE REGEX
         "^(-D_FORTIFY_SOURCE=.*|-fstack-protector.*|-fstack-clash-protection|-fcf-protection.*|-Wformat.*|-Werror=format-security|-Wl,-z,.*|-fPIE|-pie)$")
    string(TOLOWER ${kind} name)
    set(suite_hardening_${name} ${flags})
  endforeach()
endif()

add_compile_options(${suite_hardening_cppflags} ${suite_hardening_cxxflags})
add_link_options(${suite_hardening_ldflags})

include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
list(JOIN suite_hardening_cppflags " " cpp)
list(JOIN suite_hardening_cxxflags " " cxx)
list(JOIN suite_hardening_ldflags " " ld)
message(STATUS "hardening: ${cpp} ${cxx} ${ld}, position-independent executables")
