#pragma once
// Stands in for run-time class objects: the pool is told which worker and queue types to create,
// and creates them itself. RuntimeClassOf<CHttpClient, CThreadPoolClient>() is the usual form.
#include <functional>

template <class TBase> using CRuntimeFactory = std::function<TBase*()>;

template <class TDerived, class TBase> CRuntimeFactory<TBase> RuntimeClassOf()
{
    return []() -> TBase* { return new TDerived(); };
}
