// The Markdown form, as pandoc's markdown reader takes it: references
// [^1], [^1a], [^1b]; each note a definition after the running text, its
// lines after the first indented so that it stays one note; the
// bibliographies under headings, an item for each entry. The document's
// own text is escaped on its way out, so that nothing in it is taken for
// markup.
//
// The writers mark what is markup in the bytes they write: CODE_OPEN, a
// byte that tells what the markup is (a reference, a note's or an item's
// start, lines to write), a note's label or the lines, and CODE_OPEN
// again. A CODE_OPEN of the document's own text is written as a mark of
// its own (codeOpenText), so no byte of a document is ever taken for one.
// The escaper writes the markup, takes the marks out and escapes every
// other byte; it writes every line end, the text's (CR LF, LF or a lone
// CR) and the markup's, as the state says.
#pragma once

#include "output/output_form.h"

#include <cstddef>
#include <span>

extern const OutputForm MARKDOWN_FORM;
