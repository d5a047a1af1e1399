// SPDX-License-Identifier: MIT
// The answer's codes in plain English, for every host alike: no sentence
// here names a host's options; a host adds its own advice.
#ifndef MPF_WORDING_H
#define MPF_WORDING_H

#include <string>

#include "macpaint_finder.h"

namespace mpf {

// One sentence for an answer: what the bytes are, what was found and done,
// the damage by name. `format` names another format or a container's kind.
std::string describe(const MpfAnswer &answer, const std::string &format);

} // namespace mpf

#endif
