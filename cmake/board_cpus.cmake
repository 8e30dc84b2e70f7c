# suite_board_cpus(list output) writes the board's list of processors,
# LIST (board/board_cpus.txt, which board.sh reads), as OUTPUT, a C++
# include of one BOARD_CPU(name, title, part, board) line per processor in
# the list's order, for the tables made from it (the includer defines
# BOARD_CPU). It is written only when it changes, so an unchanged list
# rebuilds nothing; an edit of the list configures the build again.
function(suite_board_cpus list output)
  file(STRINGS ${list} lines REGEX "^[^#]")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  set(rows "")
  foreach(line ${lines})
    if(line MATCHES "[\"\\\\;]")
      message(FATAL_ERROR "suite_board_cpus: a row of ${list} holds a quote, a backslash or a semicolon: ${line}")
    endif()
    string(REPLACE "|" ";" fields "${line}")
    list(LENGTH fields count)
    if(NOT count EQUAL 9)
      message(FATAL_ERROR "suite_board_cpus: a row of ${list} has ${count} fields, not 9: ${line}")
    endif()
    list(GET fields 0 name)
    list(GET fields 1 title)
    list(GET fields 2 part)
    list(GET fields 8 board)
    if(NOT part MATCHES "^0x[0-9a-f]+$")
      message(FATAL_ERROR "suite_board_cpus: ${name}'s part number is not 0x and hexadecimal digits: ${part}")
    endif()
    string(APPEND rows "BOARD_CPU(\"${name}\", \"${title}\", ${part}, \"${board}\")\n")
  endforeach()
  if(rows STREQUAL "")
    message(FATAL_ERROR "suite_board_cpus: ${list} names no processor")
  endif()
  file(CONFIGURE OUTPUT ${output}
    CONTENT "// Written by the build from board/board_cpus.txt.\n${rows}" @ONLY)
endfunction()
