# SPDX-License-Identifier: MIT
# The single-file page: index.html with its two scripts, the module (its
# .wasm inside) and page.js, written into it in place of their tags.
#   cmake -DPAGE=index.html -DSCRIPT=page.js -DMODULE=morvelin-single.js -DOUT=morvelin.html -P single_page.cmake
file(READ ${PAGE} page)
file(READ ${MODULE} module)
file(READ ${SCRIPT} script)
foreach(text module script)
  string(FIND "${${text}}" "</script" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${text} holds </script: it cannot stand inside the page")
  endif()
endforeach()
foreach(tag [[<script src="morvelin.js"></script>]] [[<script src="page.js"></script>]])
  string(FIND "${page}" "${tag}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PAGE} has no ${tag}")
  endif()
endforeach()
string(REPLACE [[<script src="morvelin.js"></script>]] "<script>\n${module}</script>" page "${page}")
string(REPLACE [[<script src="page.js"></script>]] "<script>\n${script}</script>" page "${page}")
file(WRITE ${OUT} "${page}")
