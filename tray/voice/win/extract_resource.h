#pragma once
// Writes an RCDATA resource of this executable to a file.

namespace tessaron::voice {

// Creates `target` exclusively and writes the resource into it; if the file already exists, it
// is accepted only when it holds exactly the resource's bytes, and is never changed. A missing
// or empty resource, a partial write (the new file is then removed), a reparse point or any
// other failure gives false.
bool extract_resource(int resource_id, const wchar_t* target);

}  // namespace tessaron::voice
