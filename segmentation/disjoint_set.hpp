// Disjoint-set forest over the integers 0..n-1.
#pragma once

#include <vector>

namespace pollendrift {

/// One forest element: rank bound, parent index, and set size (kept current at roots only).
struct elt {
  int rank;
  int p;
  int size;
};

/// Disjoint-set forest with union by rank; find links only the queried element to its root.
class universe {
 public:
  explicit universe(int elements);
  ~universe();
  universe(const universe&) = delete;
  universe& operator=(const universe&) = delete;

  /// Root of the set holding x; points x (only x) straight at that root.
  int find(int x);
  /// Merges the sets of roots x and y; on equal ranks y becomes the root.
  void join(int x, int y);
  int size(int x) const { return elts[x].size; }
  int num_sets() const { return num; }

  // Public like the rest of the record, so that tests can look at the links.
  elt* elts;
  int num;
};

}  // namespace pollendrift
