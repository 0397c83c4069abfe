# SPDX-License-Identifier: MIT
# Renders a manual page as HTML for the Windows zip, which has no man(1).
#   cmake -DMANDOC=mandoc -DPAGE=morvelin.1 -DHTML=morvelin.1.html -P render-page.cmake
execute_process(COMMAND "${MANDOC}" -Thtml -Wwarning "${PAGE}" OUTPUT_FILE "${HTML}" COMMAND_ERROR_IS_FATAL ANY)
