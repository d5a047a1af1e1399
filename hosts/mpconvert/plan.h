/* SPDX-License-Identifier: MIT */
// mpconvert's one output plan: where every picture of a run goes, bare files
// and container members alike, settled before anything is written, so that
// no two pictures share a file and none replaces another.
#ifndef MPCONVERT_PLAN_H
#define MPCONVERT_PLAN_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// Where one picture is written: the path the user named with -o, or a path
// below a folder (-d DIR, the input's own folder).
struct OutputPlace {
    std::string named;    // -o FILE, written as named, through links; "" otherwise
    std::string top;      // the folder, as given; "" for the current folder
    std::string relative; // below it, '/' between plain names

    std::string shown() const; // the path as messages and the lines on standard output show it
};

// Writes `bytes` to `place`: a named path as the user named it, a path below
// a folder never through a link (see os::writeBeneath).
bool writePicture(const OutputPlace &place, const void *data, size_t bytes, std::string &error);

// A container's pictures as planned: the folder below `top` they go in, and
// each one's safe path below that, in the order of the container's entries.
struct ContainerPlan {
    std::string input;
    std::string top;
    std::string prefix;     // "" or folders ending in '/', between top and each picture
    bool ownFolder = false; // the prefix is already a folder named after the container
    std::vector<std::string> relatives;
    std::vector<std::string> members; // each picture's path inside, for messages
};

// A bare input's picture, planned.
struct FilePlan {
    std::string input;
    OutputPlace place;
};

// Settles the run's outputs. A container's pictures go straight into its
// folder unless one of them would meet another input's picture there; then
// that container's pictures go into a folder named after it (its file name
// without the extension) below. False, with a message naming the two inputs
// and the file, when two pictures would still share a file.
bool arrangeOutputs(const std::vector<FilePlan> &files, std::vector<ContainerPlan> &containers,
                    std::string &error);

#endif
