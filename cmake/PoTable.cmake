# rupomo_po_table(PO OUTPUT): writes the translated entries of the gettext
# catalogue PO as lines {"msgid", "msgstr"}, for a C++ table. A .po file's
# strings are C string literals already, so they are copied as they stand;
# a string continued over several lines becomes adjacent literals. The
# header (empty msgid) and fuzzy or untranslated entries are left out, as
# msgfmt leaves them out. OUTPUT is only rewritten when it changes, and the
# build is configured again when PO changes.
function(rupomo_po_table po output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${po})
  file(READ ${po} text)
  # One list element a line. A .po line may hold a ";", which would split
  # it: those are escaped first and put back in each line.
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(table "")
  set(id "")
  set(str "")
  set(part "")
  set(fuzzy OFF)
  # The empty line after the last entry ends it too.
  foreach(line IN LISTS lines ITEMS "")
    string(REPLACE "<semicolon>" ";" line "${line}")
    string(STRIP "${line}" line)
    # A comment, a blank line or the next msgid ends the entry before it.
    if(line STREQUAL "" OR line MATCHES "^#" OR line MATCHES "^msgid ")
      if(part AND NOT fuzzy AND NOT id STREQUAL "\"\"" AND NOT str STREQUAL "\"\"")
        string(APPEND table "    {${id}, ${str}},\n")
      endif()
      if(part)
        set(fuzzy OFF)
      endif()
      set(part "")
    endif()
    if(line MATCHES "^msgid (\".*\")$")
      set(id "${CMAKE_MATCH_1}")
      set(part id)
    elseif(line MATCHES "^msgstr (\".*\")$")
      set(str "${CMAKE_MATCH_1}")
      set(part str)
    elseif(line MATCHES "^\".*\"$" AND part)
      set(${part} "${${part}} ${line}")
    elseif(line MATCHES "^#,.*fuzzy")
      set(fuzzy ON)
    elseif(NOT (line STREQUAL "" OR line MATCHES "^#"))
      message(FATAL_ERROR "${po}: '${line}': only msgid, msgstr and comments are read here")
    endif()
  endforeach()
  file(CONFIGURE OUTPUT ${output} CONTENT "${table}" @ONLY)
endfunction()
