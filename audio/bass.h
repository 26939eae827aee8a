#pragma once

/* The audio layer the demo plays its soundtrack through: MP3 streams decoded from files, played on the
   default output device (or on a silent output paced by the clock when there is none, or once it fails or
   stops playing), and their play position, which is what is being heard. Every call fails until BASS_Init
   has succeeded. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int BOOL;
typedef uint32_t DWORD;
typedef uint64_t QWORD;
typedef DWORD HSTREAM;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

/* BASS_StreamCreateFile flag: scan the whole file first, so that the length is exact. */
#define BASS_STREAM_PRESCAN 0x20000

/* BASS_ChannelGetPosition mode: the position in bytes of the decoded stream. */
#define BASS_POS_BYTE 0

/* Opens the output. device -1 is the default output device (the only one offered); freq is not used,
   each stream plays at its own rate. win and reserved are not used. */
BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* reserved);

/* Releases every stream and the output. */
BOOL BASS_Free(void);

/* Output runs from BASS_Init on; this confirms it. */
BOOL BASS_Start(void);

/* A stream of the MP3 file at the path `file`, from its start to its end (mem FALSE, offset 0, length 0).
   0 when the file is missing, is not MPEG audio or is truncated. */
HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags);

BOOL BASS_StreamFree(HSTREAM handle);

/* Starts playing from the current position, or from the start when restart is TRUE. */
BOOL BASS_ChannelPlay(DWORD handle, BOOL restart);

/* The position being heard, in bytes of the decoded stream (16-bit samples, interleaved channels);
   (QWORD)-1 on a bad handle or mode. */
QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode);

/* A byte position of the stream in seconds; negative on a bad handle. */
double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos);

#ifdef __cplusplus
}
#endif
