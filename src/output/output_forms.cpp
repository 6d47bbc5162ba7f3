/*
 * Finds a form by its name with a linear search of one fixed table.
 */
#include "output/output_forms.h"

#include "output/markdown_form.h"
#include "output/text_form.h"

#include <strings.h>

namespace {

const OutputForm *const FORMS[] = {&TEXT_FORM, &MARKDOWN_FORM};

} // namespace

std::span<const OutputForm *const> OutputForms() { return FORMS; }

const OutputForm *FormNamed(std::string_view name) {
  // Sizes must match first, or "tex" would pass for "text", since strncasecmp compares only
  // name.size() characters.
  for (const OutputForm *form : FORMS)
    if (name.size() == form->name.size() &&
        strncasecmp(name.data(), form->name.data(), name.size()) == 0)
      return form;
  return nullptr;
}
