/*
 * Turns the condition code of a failed transfer into words for a person; a code without a case of
 * its own gets the general wording, so the result is never empty.
 */
#include "modules/scan/ScanMessages.h"

std::string TransferFailureWords(TW_UINT16 twCondition)
{
    switch (twCondition) {
    case TWCC_PAPERJAM: return "the feeder jammed";
    case TWCC_NOMEDIA: return "the feeder is empty";
    case TWCC_INTERLOCK: return "the scanner's cover is open";
    case TWCC_MAXCONNECTIONS: return "the scanner is busy";
    case TWCC_CHECKDEVICEONLINE: return "the scanner did not answer";
    case TWCC_LOWMEMORY: return "there was not enough memory for the page";
    default: return "the scanner failed";
    }
}
