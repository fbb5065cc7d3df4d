#pragma once
// The HTTP server's queue: its work requests carry CHttpConnectionRecord data, so connections
// still waiting when the queue goes away are closed and their records deleted.
#include "net/DirectedThreadPoolQueue.h"

class CHttpDirectedThreadPoolQueue : public CDirectedThreadPoolQueue {
public:
    ~CHttpDirectedThreadPoolQueue() override;
};
