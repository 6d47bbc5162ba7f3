/*
 * Plain data: the strings put around the document's text, their line ends all CR LF.
 */
#include "output/text_form.h"

// A null escape makes PassOut hand bytes on unescaped. Note 3 of series 2 is referenced as [3a],
// but its entry starts with a bare 3.
const OutputForm TEXT_FORM = {
    .name = "text",
    .extension = ".txt",
    .opening = "",
    .reference = {"[{n}]", "[{n}a]", "[{n}b]"},
    .footnote = {"{n}", "{n}", "{n}"},
    .footnoteEnd = "\r\n",
    .entryOpen = "",
    .entryEnd = "\r\n",
    .codeOpenText = "\xAE",
    .headings = {"\r\nNotes Series 1\r\n\r\n", "\r\nNotes Series 2\r\n\r\n",
                 "\r\nNotes Series 3\r\n\r\n", "\r\nBibliography #1\r\n\r\n",
                 "\r\nBibliography #2\r\n\r\n"},
    .closing = "",
    .emptySections = true,
    .endMarkEndsNotes = true,
    .startEscaping = nullptr,
    .escape = nullptr,
};
