#pragma once
// The settings the program fixes for itself, each defined here once with its
// default. The environment can override them (tests point the template
// repository at a local server).

#include <string>

namespace settings {

// Base address of the template repository, always ending with a slash; a
// template's address is this followed by its relative path ("Skiller/kilic.png").
// Overridden by ORVANE_TEMPLATE_REPO_BASE.
std::string TEMPLATE_REPO_BASE();

// The product's web page, opened when the main window closes.
// Overridden by ORVANE_PRODUCT_PAGE_URL.
std::string PRODUCT_PAGE_URL();

}  // namespace settings
