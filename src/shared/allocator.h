#pragma once

// Large blocks (the derived list of a library of 200,000 items is about 40
// MB, made again on each change) come from the heap and stay there when freed,
// instead of being mapped anew each time: first touches of fresh memory cost
// more than the copying itself. Called once, first thing in main().
void keepLargeBlocksInHeap();

// Gives the pages of freed memory back to the system. Blocks kept in the heap
// would otherwise keep, for the rest of the run, the memory of one-off work
// on a large library (a scan's listing and rows, the collation keys of every
// name). Called when such work is done; a few milliseconds.
void releaseFreedMemory();
