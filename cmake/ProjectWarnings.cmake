# rupomo_warnings: an interface target every project target links, so the
# same warning set applies to gcc and to the MinGW-w64 cross compiler.
add_library(rupomo_warnings INTERFACE)
target_compile_options(rupomo_warnings INTERFACE -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wpedantic)
if(RUPOMO_WERROR)
  target_compile_options(rupomo_warnings INTERFACE -Werror)
endif()
