#pragma once
// The C interface of the video capture module (libvesk_videoio.so).
#include <opencv2/core/mat.hpp>

extern "C" {
void* vesk_cap_open_file(const char* path);
void* vesk_cap_open_device(int index);
int vesk_cap_set(void* cap, int prop, double value);
double vesk_cap_get(void* cap, int prop);
int vesk_cap_read(void* cap, cv::Mat* frame);
void vesk_cap_release(void* cap);
}
