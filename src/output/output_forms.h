// The one list of output forms: --format takes their names.
#pragma once

#include "output/output_form.h"

#include <span>
#include <string_view>

// Every form, the text's first.
std::span<const OutputForm *const> OutputForms();

// The form of the name, in any case; nullptr for none.
const OutputForm *FormNamed(std::string_view name);
