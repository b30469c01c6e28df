# The hardening that Debian gives its own packages, for the optimised builds
# (Release, RelWithDebInfo, MinSizeRel): the program reads answers from the
# network. PIE stays the compiler's default, as the toolkit's programs have it.
#
# A build that brings its own flags (CXXFLAGS and LDFLAGS from dpkg-buildflags,
# say) keeps its choice: a flag is added only where the user's flags say
# nothing of its kind, so that theirs stands alone rather than beside one of
# ours that the compiler would take instead. OSTREL_HARDENING=OFF adds none.
#
# _FORTIFY_SOURCE needs optimisation, which is why a Debug build gets none of
# them, and it is left out under the sanitizers: glibc's checked copies of
# memcpy and the like would do the bounds checks that AddressSanitizer should
# see and report.

option(OSTREL_HARDENING "Build Release, RelWithDebInfo and MinSizeRel with stack protector, _FORTIFY_SOURCE, format checks and full RELRO" ON)

# What the user's flags say, for any of the optimised builds.
set(_userCompileFlags "${CMAKE_CXX_FLAGS}")
set(_userLinkFlags "${CMAKE_EXE_LINKER_FLAGS}")
foreach(_config RELEASE RELWITHDEBINFO MINSIZEREL)
  string(APPEND _userCompileFlags " ${CMAKE_CXX_FLAGS_${_config}}")
  string(APPEND _userLinkFlags " ${CMAKE_EXE_LINKER_FLAGS_${_config}}")
endforeach()

set(_optimised "$<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>")

# ostrel_harden(compile|link FLAG KIND): FLAG for the optimised builds,
# unless the user's flags match the regular expression KIND, that is, already
# choose for or against what FLAG does.
function(ostrel_harden step flag kind)
  if(step STREQUAL compile)
    set(userFlags "${_userCompileFlags}")
  else()
    set(userFlags "${_userLinkFlags}")
  endif()
  if(userFlags MATCHES "${kind}")
    message(STATUS "Hardening: ${flag} left to the build's own flags")
  elseif(step STREQUAL compile)
    add_compile_options("$<${_optimised}:${flag}>")
  else()
    add_link_options("$<${_optimised}:${flag}>")
  endif()
endfunction()

if(OSTREL_HARDENING)
  ostrel_harden(compile -fstack-protector-strong "-f(no-)?stack-protector")
  if(NOT OSTREL_SANITIZE)
    ostrel_harden(compile -D_FORTIFY_SOURCE=2 "_FORTIFY_SOURCE")
  endif()
  ostrel_harden(compile -Wformat "-W(no-)?format([= ]|$)")
  ostrel_harden(compile -Werror=format-security "format-security")
  ostrel_harden(link -Wl,-z,relro "relro")
  ostrel_harden(link -Wl,-z,now "(^|[ ,])(now|lazy)([ ,]|$)")
endif()
