#pragma once

// Large blocks (the derived list of a library of 200,000 items is about 40
// MB, made again on each change) come from the heap and stay there when freed,
// instead of being mapped anew each time: first touches of fresh memory cost
// more than the copying itself. Called once, first thing in main().
void keepLargeBlocksInHeap();
