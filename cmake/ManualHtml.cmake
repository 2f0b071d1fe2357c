# Makes one manual page into a standalone HTML page with mandoc, for the
# Windows zip, where no man reader is at hand but every browser shows HTML:
#   cmake -DMANDOC=mandoc -DPAGE=man/d88cut.1 -DOUTPUT=d88cut.html \
#         -DSIBLINGS=d88cut,d88info,d88conv,d88put -P cmake/ManualHtml.cmake
# The page is made to read as a Windows user expects: its headings are text,
# not the links to themselves that mandoc draws; its examples carry no Unix
# shell prompt; a note on top says that they are written for a Unix shell
# and what a Command Prompt takes instead, and a `cp` command is shown with
# its `copy` beside it; the names of its SIBLINGS (comma-separated) link to
# their manuals in the same folder. A page that draws any mandoc warning
# fails the build, and the HTML is written under a temporary name first, so
# that a failed run leaves none.
execute_process(
  COMMAND ${MANDOC} -T html -W warning ${PAGE}
  OUTPUT_VARIABLE html
  ERROR_VARIABLE messages
  RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT messages STREQUAL "")
  message(FATAL_ERROR "mandoc could not make ${OUTPUT} from ${PAGE} (status ${result}):\n${messages}")
endif()

# Each heading, and each item of a tagged list, is drawn as a link to its
# own place; the text alone stays (its id too, for the links within the page).
string(REGEX REPLACE "<a class=\"permalink\" href=\"#[^\"]*\">(([^<]|<[^/]|</[^a])*)</a>" "\\1"
       html "${html}")

# The shell prompt of the examples, displayed ($ at the start of a line of a
# <pre>) or one a line (.Dl).
string(REPLACE "<pre>$ " "<pre>" html "${html}")
string(REPLACE "\n$ " "\n" html "${html}")
string(REPLACE "<code class=\"Li\">$ " "<code class=\"Li\">" html "${html}")

# A `cp` command quoted in the text, with what a Command Prompt takes. (No
# list of the matches: HTML's character references hold semicolons.)
set(quoted_cp "&#x2018;<code class=\"Li\">cp ([^<]*)</code>&#x2019;")
set(done "")
set(rest "${html}")
while(rest MATCHES "${quoted_cp}")
  set(command "${CMAKE_MATCH_0}")
  string(REPLACE "; " " &amp; " words "${CMAKE_MATCH_1}")
  string(FIND "${rest}" "${command}" at)
  string(LENGTH "${command}" length)
  math(EXPR after "${at} + ${length}")
  string(SUBSTRING "${rest}" 0 ${at} before)
  string(SUBSTRING "${rest}" ${after} -1 rest)
  string(APPEND done "${before}${command} or, in a Command Prompt, "
         "&#x2018;<code class=\"Li\">copy ${words}</code>&#x2019;")
endwhile()
set(html "${done}${rest}")

# The family's other manuals lie beside this one.
string(REPLACE "," ";" siblings "${SIBLINGS}")
foreach(sibling IN LISTS siblings)
  string(REPLACE "<a class=\"Xr\">${sibling}(1)</a>"
         "<a class=\"Xr\" href=\"${sibling}.html\">${sibling}(1)</a>" html "${html}")
endforeach()

string(REPLACE "<div class=\"manual-text\">" "<div class=\"manual-text\">
<p class=\"windows-note\">This manual is made from the program's manual page,
  and its examples are written for a Unix shell. In a Command Prompt or
  PowerShell window, give each program with its folder
  (<code>C:\\Tools\\d88cut\\d88cut.exe</code>) unless that folder is on the
  PATH, write paths with backslashes (<code>..\\set.d88</code> for
  <code>../set.d88</code>), and use <code>copy</code> where the examples use
  <code>cp</code> and <code>notepad</code> where they use <code>vi</code>.
  <code>iconv</code> and <code>sed</code> are not there: send the output to
  a file (<code>&gt;cut.log</code>) and open it as Japanese (Shift-JIS) text.
  README-windows.txt, beside this file, tells more.</p>" html "${html}")

# Plain text styles: headings as headings, the examples in a fixed font.
string(REPLACE "</style>" "  body { font-family: \"Segoe UI\", Tahoma, sans-serif; line-height: 1.4;
      max-width: 52em; margin: 1em auto; padding: 0 1em; }
    h1.Sh { font-size: 1.25em; margin: 1.5em 0 0.5em; border-bottom: 1px solid #ccc; }
    h2.Ss { font-size: 1.1em; margin: 1.2em 0 0.4em; }
    pre, code.Li { font-family: Consolas, \"Courier New\", monospace; }
    pre { background: #f4f4f4; padding: 0.5em; overflow-x: auto; }
    p.windows-note { border: 1px solid #ccc; background: #f8f8f8; padding: 0.5em 1em; }
  </style>" html "${html}")

file(WRITE ${OUTPUT}.part "${html}")
file(RENAME ${OUTPUT}.part ${OUTPUT})
