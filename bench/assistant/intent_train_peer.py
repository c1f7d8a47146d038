"""Peer of the intent model build benchmark: the same documents, already normalised, through
scikit-learn's character 1- to 3-gram tf-idf with sublinear tf and smoothed idf.

usage: python3 intent_train_peer.py DOCS_JSON RUNS  ->  prints the median seconds of one fit.
"""
import json
import statistics
import sys
import time

from sklearn.feature_extraction.text import TfidfVectorizer


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        docs = json.load(f)
    runs = int(sys.argv[2])
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        vectorizer = TfidfVectorizer(analyzer="char", ngram_range=(1, 3), sublinear_tf=True,
                                     smooth_idf=True)
        matrix = vectorizer.fit_transform(docs)
        times.append(time.perf_counter() - start)
    print(json.dumps({"median_seconds": statistics.median(times), "documents": matrix.shape[0],
                      "features": matrix.shape[1]}))


if __name__ == "__main__":
    main()
