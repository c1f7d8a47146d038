"""Peer of the intent classification benchmark: scikit-learn's character 1- to 3-gram tf-idf
fitted on the model's documents (already normalised), then per sentence (already expanded and
normalised) one transform, the cosine against every document vector and the top 2.

usage: python3 intent_classify_peer.py DOCS_JSON SENTENCES_JSON ROUNDS
  ->  prints {"p50_us", "p99_us", "sentences"} of the per-sentence latency.
"""
import json
import sys
import time

import numpy as np
from sklearn.feature_extraction.text import TfidfVectorizer


def percentile(sorted_values, fraction):
    index = min(len(sorted_values) - 1, int(fraction * len(sorted_values)))
    return sorted_values[index]


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        docs = json.load(f)
    with open(sys.argv[2], encoding="utf-8") as f:
        sentences = json.load(f)
    rounds = int(sys.argv[3])
    vectorizer = TfidfVectorizer(analyzer="char", ngram_range=(1, 3), sublinear_tf=True,
                                 smooth_idf=True)
    matrix = vectorizer.fit_transform(docs)  # rows are unit vectors: a product is the cosine
    matrix_t = matrix.T.tocsr()
    latencies = []
    for _ in range(rounds):
        for sentence in sentences:
            start = time.perf_counter()
            query = vectorizer.transform([sentence])
            scores = (query @ matrix_t).toarray().ravel()
            top = np.argpartition(-scores, 2)[:2]
            top = top[np.argsort(-scores[top], kind="stable")]
            latencies.append(time.perf_counter() - start)
    latencies.sort()
    print(json.dumps({"p50_us": percentile(latencies, 0.50) * 1e6,
                      "p99_us": percentile(latencies, 0.99) * 1e6,
                      "sentences": len(sentences)}))


if __name__ == "__main__":
    main()
