// A small wave program written as programs for the original platform are: the usual
// includes, the wave mapper, a callback function that signals an event, C casts.
// It plays four buffers of a 16-bit stereo ramp at 44100 Hz and waits for each.
// Sample k of the stream (counting both channels) is (short)(k * 7).
#include <windows.h>
#include <mmsystem.h>
#include <stdio.h>
#include <string.h>

#define BUFFER_COUNT 4
#define FRAMES_PER_BUFFER 1024

static short samples[BUFFER_COUNT][FRAMES_PER_BUFFER * 2];

static void CALLBACK waveOutProc(HWAVEOUT hwo, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1,
                                 DWORD_PTR dwParam2)
{
    if (uMsg == WOM_DONE)
    {
        WAVEHDR* header = (WAVEHDR*)dwParam1;
        SetEvent((HANDLE)header->dwUser);
    }
}

int main(void)
{
    WAVEFORMATEX wfx;
    WAVEHDR headers[BUFFER_COUNT];
    HANDLE done[BUFFER_COUNT];
    HWAVEOUT hwo;
    MMRESULT result;
    int i, k;

    memset(&wfx, 0, sizeof(wfx));
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = 2;
    wfx.nSamplesPerSec = 44100;
    wfx.wBitsPerSample = 16;
    wfx.nBlockAlign = wfx.nChannels * wfx.wBitsPerSample / 8;
    wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
    wfx.cbSize = 0;

    result = waveOutOpen(&hwo, WAVE_MAPPER, &wfx, (DWORD_PTR)waveOutProc, 0, CALLBACK_FUNCTION);
    if (result != MMSYSERR_NOERROR)
    {
        printf("waveOutOpen failed: %u\n", result);
        return 1;
    }

    for (i = 0; i < BUFFER_COUNT; i++)
    {
        for (k = 0; k < FRAMES_PER_BUFFER * 2; k++)
            samples[i][k] = (short)((i * FRAMES_PER_BUFFER * 2 + k) * 7);
        done[i] = CreateEvent(NULL, FALSE, FALSE, NULL);
        memset(&headers[i], 0, sizeof(WAVEHDR));
        headers[i].lpData = (LPSTR)samples[i];
        headers[i].dwBufferLength = sizeof(samples[i]);
        headers[i].dwUser = (DWORD_PTR)done[i];
        result = waveOutPrepareHeader(hwo, &headers[i], sizeof(WAVEHDR));
        if (result != MMSYSERR_NOERROR)
        {
            printf("waveOutPrepareHeader failed: %u\n", result);
            return 1;
        }
    }
    for (i = 0; i < BUFFER_COUNT; i++)
    {
        result = waveOutWrite(hwo, &headers[i], sizeof(WAVEHDR));
        if (result != MMSYSERR_NOERROR)
        {
            printf("waveOutWrite failed: %u\n", result);
            return 1;
        }
    }
    for (i = 0; i < BUFFER_COUNT; i++)
    {
        WaitForSingleObject(done[i], INFINITE);
        if (!(headers[i].dwFlags & WHDR_DONE))
        {
            printf("buffer %d not done\n", i);
            return 1;
        }
        waveOutUnprepareHeader(hwo, &headers[i], sizeof(WAVEHDR));
        CloseHandle(done[i]);
    }
    result = waveOutClose(hwo);
    if (result != MMSYSERR_NOERROR)
    {
        printf("waveOutClose failed: %u\n", result);
        return 1;
    }
    printf("played %d buffers\n", BUFFER_COUNT);
    return 0;
}
