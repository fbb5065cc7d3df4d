/*
 * Settles what becomes of the handle Open obtained, and closes it on destruction.
 */
#include "platform/files/AppendFile.h"

CAppendFile::~CAppendFile()
{
    Close();
}

bool CAppendFile::Adopt(NativeHandle file, int nError)
{
    m_file = file;
    if (nError != 0) {
        Close();
    }
    m_nError = nError;
    return nError == 0;
}
