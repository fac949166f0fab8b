#include "segmentation/disjoint_set.hpp"

namespace pollendrift {

universe::universe(int elements) : elts(new elt[elements > 0 ? elements : 1]), num(elements) {
  for (int i = 0; i < elements; i++) {
    elts[i].rank = 0;
    elts[i].size = 1;
    elts[i].p = i;
  }
}

universe::~universe() { delete[] elts; }

// The root is the element that is its own parent.
int universe::find(int x) {
  int y = x;
  while (y != elts[y].p) y = elts[y].p;
  elts[x].p = y;
  return y;
}

// Both arguments must be distinct roots: joining a root to itself would double its size and still
// lower the set count.
void universe::join(int x, int y) {
  if (elts[x].rank > elts[y].rank) {
    elts[y].p = x;
    elts[x].size += elts[y].size;
  } else {
    elts[x].p = y;
    elts[y].size += elts[x].size;
    if (elts[x].rank == elts[y].rank) elts[y].rank++;
  }
  num--;
}

}  // namespace pollendrift
