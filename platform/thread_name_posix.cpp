/*
 * Names the calling thread, cutting first because pthread_setname_np refuses longer names.
 */
#include <pthread.h>

#include "platform/thread_name.h"

namespace totem::platform {

void SetThreadName(const std::string& name) {
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace totem::platform
