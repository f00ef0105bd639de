# Puts a manual page together at build time: the page's text (TEMPLATE) with its option section
# (OPTIONS, made from the option table) and the release's date and version.
# cmake -DTEMPLATE=... -DOPTIONS=... -DOUTPUT=... -DZEMBRIT_RELEASE_DATE=... -DPROJECT_VERSION=...
#       -P manpage.cmake
file(READ ${TEMPLATE} page)
if(NOT page MATCHES "\n@ZEMBRIT_MAN_OPTIONS@\n")
  message(FATAL_ERROR "${TEMPLATE} has no line @ZEMBRIT_MAN_OPTIONS@ for its option section")
endif()
file(READ ${OPTIONS} ZEMBRIT_MAN_OPTIONS)
string(REGEX REPLACE "\n$" "" ZEMBRIT_MAN_OPTIONS "${ZEMBRIT_MAN_OPTIONS}")
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
