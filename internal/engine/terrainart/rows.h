// Row bands: the terrain painters split a picture's rows into bands painted in parallel.
#pragma once

#include <functional>

namespace corv::terrainart {

// Runs fn(y0, y1) over the rows 0..n-1 split into consecutive bands, one band per worker
// (as many workers as processors the process may use, never more than n), and returns when
// every band is done. Bands must write disjoint rows; the result never depends on how many
// workers ran.
void forEachRow(int n, const std::function<void(int y0, int y1)>& fn);

// Caps the number of row workers (tests and benchmarks pin it); 0 restores the default.
void setRowWorkers(int workers);

// The number of workers forEachRow uses for a large n.
int rowWorkers();

}  // namespace corv::terrainart
