#pragma once
// The data sources one application sees, read from the manager's configuration file
// (zavo-twain.ini beside the manager library):
//
//   [Sources]
//   Default=NAME               ; optional: the default source, else the first one listed
//   [Virtual:NAME]             ; one virtual scanner whose product name is NAME
//   Width=2550                 ; pixels, 1 to 10000
//   Height=3300
//   BitsPerPixel=24            ; 1, 4, 8 or 24
//   Pages=1                    ; images per acquisition, 1 to 100
//   Fail=none                  ; none, open, enable, transfer, cancel, noimage or close
//   Resolution=300             ; dots per inch reported with each image
//   RefuseAnyCount=0           ; 1: answer CAP_XFERCOUNT -1 with TWRC_CHECKSTATUS
//   Endless=0                  ; 1: ignore CAP_XFERCOUNT and report -1 pending after every page
//   Unreported=resolution,mode ; capabilities it does not report (TWCC_CAPUNSUPPORTED)
//   Resolutions=100,150,300    ; the resolutions offered (default: Resolution alone); Width and
//                              ; Height are the page at Resolution, other resolutions scale it
//   Modes=color,gray,bw        ; the colour modes offered (default: BitsPerPixel's); the first is
//                              ; the default unless BitsPerPixel's is among them
//   Feeder=0                   ; a document feeder holding this many sheets at every acquisition
//   Flatbed=1                  ; 0: the feeder only
//   Duplex=0                   ; 1: the feeder reads both sides (two pages a sheet)
//   JamAfter=0                 ; the feeder jams after this many pages (0: never)
//
// Sources keep the order of their sections; a section needs at least one key to be seen (the
// INI reader reports keys, not bare sections). A missing file means no sources. A section with a
// value out of range is left out, and the reason is kept in the catalog's errors.
#include "twain/DataSource.h"

#include <memory>
#include <string>
#include <vector>

struct SourceCatalog {
    // Shared: a source an application has open outlives the list it was found in.
    std::vector<std::shared_ptr<IDataSource>> sources;
    std::size_t nDefault = 0;  // index of the default source (meaningless when there is none)
    std::vector<std::string> errors;
};

SourceCatalog LoadSourceCatalog(const std::string& strConfigPath);
