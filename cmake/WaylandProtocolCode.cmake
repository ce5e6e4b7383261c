# rupomo_wayland_protocol_code(OUTPUT FOLDER NAME|XML...): generates the
# client header NAME-client.h and the code NAME.c of each protocol
# description XML into FOLDER at build time, with wayland-scanner, and sets
# OUTPUT to the generated files, for a target's sources.
function(rupomo_wayland_protocol_code output folder)
  find_package(PkgConfig REQUIRED)
  pkg_get_variable(scanner wayland-scanner wayland_scanner)
  set(files)
  foreach(entry ${ARGN})
    string(REPLACE "|" ";" pair "${entry}")
    list(GET pair 0 name)
    list(GET pair 1 xml)
    add_custom_command(
      OUTPUT ${folder}/${name}-client.h ${folder}/${name}.c
      COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
      COMMAND ${scanner} client-header ${xml} ${folder}/${name}-client.h
      COMMAND ${scanner} private-code ${xml} ${folder}/${name}.c
      DEPENDS ${xml}
      VERBATIM)
    list(APPEND files ${folder}/${name}-client.h ${folder}/${name}.c)
  endforeach()
  set(${output} ${files} PARENT_SCOPE)
endfunction()
