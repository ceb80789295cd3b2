# levrix_usb_id_hex(OUT VALUE): a USB vendor or product id as udev prints it
# in ATTRS{idVendor}/ATTRS{idProduct}: four lower-case hex digits. VALUE is
# what the C++ code takes as a literal (0x16C0, 0x1c0 or decimal 5824); a
# value that is not a number in 0..0xFFFF stops the configuration, since a
# rule that matches nothing would fail silently on the user's machine.
function(levrix_usb_id_hex out value)
  if(NOT value MATCHES "^(0[xX][0-9a-fA-F]+|[0-9]+)$")
    message(FATAL_ERROR "USB id '${value}' is not a number (use 0x1234 or decimal)")
  endif()
  # Leading zeros of a decimal literal would make it octal in C++; refuse
  # rather than guess which was meant.
  if(value MATCHES "^0[0-9]")
    message(FATAL_ERROR "USB id '${value}' has a leading zero: use 0x for hex")
  endif()
  string(REGEX REPLACE "^0[xX]0*" "0x" trimmed "${value}")
  string(LENGTH "${trimmed}" len)
  # Length first: math() works in 64 bits and fails on longer numbers with a
  # message that does not name the id.
  if((trimmed MATCHES "^0x" AND len GREATER 6) OR (NOT trimmed MATCHES "^0x" AND len GREATER 5))
    message(FATAL_ERROR "USB id '${value}' does not fit 16 bits")
  endif()
  if(trimmed STREQUAL "0x")
    set(trimmed 0)
  endif()
  math(EXPR number "${trimmed}")
  if(number GREATER 65535)
    message(FATAL_ERROR "USB id '${value}' does not fit 16 bits")
  endif()
  math(EXPR hex "${number}" OUTPUT_FORMAT HEXADECIMAL)
  string(REGEX REPLACE "^0x" "" hex "${hex}")
  string(TOLOWER "${hex}" hex)
  string(LENGTH "${hex}" len)
  while(len LESS 4)
    string(PREPEND hex "0")
    math(EXPR len "${len} + 1")
  endwhile()
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()
