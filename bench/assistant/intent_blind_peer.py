"""Peer of the blind intent accuracy benchmark: scikit-learn's character 1- to 3-gram tf-idf
(sublinear tf, smoothed idf) fitted on the trainer's documents, one per knowledge title, and
each query, already expanded and normalised, given the title of the nearest document by cosine.

The same peer is run a second time on the features the local model itself is allowed: every
n-gram folded into the model's 384 buckets by the model's FNV-1a hash over code points. The
gap between the two runs is what the fixed bucket count costs, apart from anything the local
classifier does.

usage: python3 intent_blind_peer.py INPUT_JSON
  INPUT_JSON: {"labels": [...], "documents": [...], "queries": [...], "expected": [...]}
  each expected value a title or a list of titles that count as right
  prints {"top1": n, "top2": n, "cases": n, "hashed_top1": n, "hashed_top2": n}
"""
import json
import sys

from sklearn.feature_extraction.text import TfidfVectorizer
from sklearn.metrics.pairwise import cosine_similarity

MODEL_DIM = 384


def bucket(gram):
    """The local model's bucket of one n-gram: FNV-1a, 32 bits, over code points."""
    h = 2166136261
    for c in gram:
        h = ((h ^ ord(c)) * 16777619) & 0xFFFFFFFF
    return h % MODEL_DIM


def hashed_grams(text):
    """The 1-, 2- and 3-grams of a normalised text, each named by its bucket."""
    return ["b%d" % bucket(text[i:i + n]) for n in (1, 2, 3) for i in range(len(text) - n + 1)]


def score(vectorizer, data):
    centroids = vectorizer.fit_transform(data["documents"])
    scores = cosine_similarity(vectorizer.transform(data["queries"]), centroids)
    labels = data["labels"]
    top1 = top2 = 0
    for row, expected in zip(scores, data["expected"]):
        order = sorted(range(len(labels)), key=lambda i: -row[i])
        ranked = []
        for i in order:
            if labels[i] not in ranked:
                ranked.append(labels[i])
            if len(ranked) == 2:
                break
        # An expected value may be one title or a list of titles, any of which is right.
        wanted = expected if isinstance(expected, list) else [expected]
        top1 += ranked[0] in wanted
        top2 += any(title in wanted for title in ranked)
    return top1, top2


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        data = json.load(f)
    top1, top2 = score(TfidfVectorizer(analyzer="char", ngram_range=(1, 3), sublinear_tf=True,
                                       smooth_idf=True), data)
    hashed_top1, hashed_top2 = score(TfidfVectorizer(analyzer=hashed_grams, sublinear_tf=True,
                                                     smooth_idf=True), data)
    print(json.dumps({"top1": top1, "top2": top2, "cases": len(data["expected"]),
                      "hashed_top1": hashed_top1, "hashed_top2": hashed_top2}))


if __name__ == "__main__":
    main()
