// The plain text of the dialog: [1], [1a], [1b]; "n text" entries; five
// headed sections, always; the text as it is.
#pragma once

#include "output/output_form.h"

extern const OutputForm TEXT_FORM;
