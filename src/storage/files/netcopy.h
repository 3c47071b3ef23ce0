// Local copies of files named by Web addresses, for what must open a file on disk (a piece
// jumped to, a library): the file is fetched through the internet service, or taken from the
// downloaded-file list, into the program's download folder ("TEMP\q5wnet\" in the user's own
// Windows folder).
//
// Promises: the copy's name is the URL's last part (before any "?" or "#") with every character
// other than letters, digits, ".", "-" and "_" made "_", and "download" put before a name that is
// empty or begins with "."; so no address can name a file outside the download folder.
#pragma once

#include "storage/files/fsp.h"

// A file spec of the local copy (the caller disposes of it), or null when the URL cannot be had
// or the copy cannot be written.
FileSpec* fsp_local_copy_of_url(const char* url);
